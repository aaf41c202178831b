#include "framepacer.h"

bool FramePacer::keep(std::int64_t captureNs, int fps) {
    if (fps <= 0) return true;
    const std::int64_t stepNs = 1'000'000'000 / fps;
    const std::int64_t earlyNs = stepNs / 4;
    if (m_dueNs && captureNs < *m_dueNs - earlyNs) return false;
    std::int64_t next = m_dueNs ? *m_dueNs + stepNs : captureNs + stepNs;
    // A frame that would count for the next step too (after a gap): the grid
    // starts again from it, rather than keep a burst to catch up.
    if (captureNs >= next - earlyNs) next = captureNs + stepNs;
    m_dueNs = next;
    return true;
}
