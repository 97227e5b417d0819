// expand-java-args ARG...: prints the arguments as the Java launcher would
// hand them to the JVM, "@file" arguments expanded, one a line. The fake
// `java` scripts of the tests run it on their own command line.
#include <cstdio>
#include <string>
#include <vector>

#include "fakes/java_argfile.hpp"

int main(int argc, char** argv) {
    auto expanded = kestrune::fakes::expand_java_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!expanded) {
        std::fprintf(stderr, "%s\n", expanded.error().c_str());
        return 1;
    }
    for (const auto& argument : *expanded)
        std::printf("%s\n", argument.c_str());
    return 0;
}
