// rotavued: the camera rotation without a window, steered over the session bus.

#include "servicemain.h"
#include "tolvar/controlcm.h"

int main(int argc, char* argv[]) {
    tolvar::controlcm engine;
    return runService(argc, argv,
                      {QStringLiteral("rotavued"), true, true,
                       [&engine](const ServiceConfig& config, QTextStream& log) {
                           return std::make_unique<RotationService>(config, engine, log);
                       }});
}
