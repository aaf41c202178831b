#pragma once

#include <QRect>
#include <QWidget>
#include <cmath>

// The windows are laid out in twips (1/1440 inch), converted at the screen's
// logical DPI: 15 twips to a pixel at 96 DPI.
class Twips {
public:
    explicit Twips(const QWidget& window) : m_dpi(window.logicalDpiX()) {}

    int operator()(int twips) const {
        return static_cast<int>(std::lround(twips * m_dpi / 1440.0));
    }
    QRect rect(int left, int top, int width, int height) const {
        return QRect((*this)(left), (*this)(top), (*this)(width), (*this)(height));
    }

private:
    double m_dpi;
};
