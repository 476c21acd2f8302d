#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

// Options of the benchmark programs, read and taken out of argv before the
// benchmark library sees it.
//   --small        small inputs, for a quick run that proves the benchmarks work
//   --write DIR    (where a program offers it) writes its inputs to DIR and exits
struct bench_options {
    bool small = false;
    std::string write_dir;

    static bench_options take(int* argc, char** argv)
    {
        bench_options options;
        int kept = 1;
        for (int i = 1; i < *argc; ++i) {
            if (std::strcmp(argv[i], "--small") == 0)
                options.small = true;
            else if (std::strcmp(argv[i], "--write") == 0 && i + 1 < *argc)
                options.write_dir = argv[++i];
            else
                argv[kept++] = argv[i];
        }
        *argc = kept;
        return options;
    }
};

// Runs the benchmarks that the rest of argv selects; the status to exit with.
inline int run_benchmarks(int* argc, char** argv)
{
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
