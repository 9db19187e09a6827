// config-saver PATH: saves the configuration at PATH over and over, version
// B, then A, then B..., through the host's own writer, until it is killed.
// The kill tests run it and end it with SIGKILL at random moments.
#include <cstdio>
#include <string>

#include "config_versions.h"
#include "standin/console/config_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: config-saver PATH\n");
        return 2;
    }
    const std::string path = argv[1];
    const auto a = quiplark_test::configVersion('A');
    const auto b = quiplark_test::configVersion('B');
    for (;;) {
        for (const auto* values : {&b, &a}) {
            const common::Done written = standin::writeConfig(path, *values);
            if (!written) {
                std::fprintf(stderr, "config-saver: %s\n", written.error().c_str());
                return 1;
            }
        }
    }
}
