/*
 * Hands the arguments after the program name to runSendTool and returns its status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "sendcommand.h"

int main(int argc, char** argv) {
    return runSendTool(std::vector<std::string>(argv + 1, argv + argc), SendTool{}, std::cout,
                       std::cerr);
}
