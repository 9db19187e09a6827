// relay-test-upstream [--key KEY]: the relay tests' upstream as a program,
// for checks that run the relay elsewhere (under wine). Prints
// "listening on http://127.0.0.1:PORT" and serves until its standard input
// closes; then prints one line per request it got: the method, the path, the
// authorization (or "-") and the body.
#include <cstdio>
#include <iostream>
#include <string>

#include "tests/upstream/test_upstream.h"

int main(int argc, char** argv) {
    std::string key;
    if (argc == 3 && std::string(argv[1]) == "--key") key = argv[2];
    quiplark_test::TestUpstream upstream(key);
    std::printf("listening on %s\n", upstream.url().c_str());
    std::fflush(stdout);
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    upstream.stop();
    for (const auto& request : upstream.requests())
        std::printf("%s %s %s %s\n", request.method.c_str(), request.path.c_str(),
                    request.authorization.value_or("-").c_str(), request.text.c_str());
    return 0;
}
