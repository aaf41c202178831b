#include <tolvar/controlcm.h>
#include <tolvar/portlist.h>

#include <iostream>

// Opens nothing: port 0 is refused before any device is looked at.
int main() {
    tolvar::controlcm engine;
    engine.comport(0);
    const int failure = engine.Init();
    std::cout << failure << ' ' << engine.lastError() << '\n';
    return failure == TOLVAR_ERR_NO_PORT ? 0 : 1;
}
