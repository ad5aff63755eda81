// The subprocess runner and the log sinks against their plain counterparts, with Google Benchmark:
//   bench-micro [--benchmark_...]
// SENTROX_BENCH_LOG_DIR names the folder the log files go to (the system's temporary folder otherwise);
// standard error should go to a file there too, as it is one of the sinks measured. SENTROX_BENCH_QUICK=1
// runs fewer rounds.
#include "vl/log/FileSink.h"
#include "vl/log/Level.h"
#include "vl/log/Logger.h"
#include "vl/log/SinkList.h"
#include "vl/log/StreamSink.h"
#include "wrapper/Subprocess.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <juce_core/juce_core.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr const char* printTool = SENTROX_BENCH_PRINT;
constexpr long long tenMegabytes = 10LL * 1024 * 1024;

bool quick()
{
    const char* value = std::getenv ("SENTROX_BENCH_QUICK");
    return value != nullptr && std::string (value) == "1";
}

std::filesystem::path logFolder()
{
    const char* folder = std::getenv ("SENTROX_BENCH_LOG_DIR");
    return folder != nullptr ? std::filesystem::path (folder) : std::filesystem::temp_directory_path();
}

/** The tool run as a shell's command substitution runs it: both streams into one pipe, read to the end,
    then reaped. Gives the bytes read. */
long long runDirectly (long long bytes)
{
    int pipeEnds[2];

    if (::pipe (pipeEnds) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[1]);

    const auto count = std::to_string (bytes);
    char* argv[] = { const_cast<char*> (printTool), const_cast<char*> (count.c_str()), nullptr };
    pid_t child = 0;
    const auto spawned = posix_spawn (&child, printTool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    long long total = 0;
    std::array<char, 65536> buffer {};

    for (ssize_t got; spawned == 0 && (got = ::read (pipeEnds[0], buffer.data(), buffer.size())) > 0;)
        total += got;

    ::close (pipeEnds[0]);

    if (spawned == 0)
        ::waitpid (child, nullptr, 0);

    return total;
}

void directTool (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (runDirectly (state.range (0)));
}

/** As the flashers call it: a callback that collects what it is given. */
void runnerTool (benchmark::State& state)
{
    const juce::StringArray command { printTool, juce::String (state.range (0)) };

    for (auto _ : state)
    {
        juce::String collected;
        const auto [exitCode, output] = executeCmdAndGetOutput (
            command, [&collected] (const juce::String& piece) { collected += piece; });
        benchmark::DoNotOptimize (exitCode);
        benchmark::DoNotOptimize (output.length());
    }
}

void logThrough (benchmark::State& state, vl::log::Sinks sinks)
{
    vl::log::setSinks (std::move (sinks));
    int record = 0;

    for (auto _ : state)
        vl::log::logger().info ("CDC: MCU version = {} (record {})", "1.0.12", ++record);

    vl::log::setSinks (vl::log::defaultSinks());
    state.SetItemsProcessed (state.iterations());
}

std::shared_ptr<vl::log::Sink> fileSink (const char* name)
{
    const auto path = logFolder() / name;
    std::filesystem::remove (path);
    return std::make_shared<vl::log::FileSink> (path, vl::log::Info);
}

void fileSinkRecords (benchmark::State& state)
{
    logThrough (state, { fileSink ("bench-file-sink.log") });
}

void streamSinkRecords (benchmark::State& state)
{
    logThrough (state, { std::make_shared<vl::log::StaticStreamSink<std::cerr>> (vl::log::Info) });
}

void bothSinksRecords (benchmark::State& state)
{
    logThrough (state, { fileSink ("bench-both-sinks.log"),
                         std::make_shared<vl::log::StaticStreamSink<std::cerr>> (vl::log::Info) });
}

/** The same lines, formatted by fmt and written to a file that stays open. */
void openFileRecords (benchmark::State& state)
{
    const auto path = logFolder() / "bench-open-file.log";
    std::filesystem::remove (path);
    auto* file = std::fopen (path.c_str(), "a");
    int record = 0;

    for (auto _ : state)
        fmt::print (file, "[{:5}]{{{}:{}}} CDC: MCU version = {} (record {})\n", "INFO", "Micro.cpp",
                    __LINE__, "1.0.12", ++record);

    std::fclose (file);
    state.SetItemsProcessed (state.iterations());
}
} // namespace

int main (int argc, char** argv)
{
    const auto runs = quick() ? 3 : 10;
    const auto minTime = quick() ? 0.3 : 1.0;

    // Wall time, and the CPU time of the whole process: the runner waits, and its reader works on a thread
    // of its own.
    const auto tool = [] (const char* name, void (*function) (benchmark::State&), long long bytes, int rounds)
    {
        benchmark::RegisterBenchmark (name, function)
            ->Arg (bytes)
            ->Iterations (rounds)
            ->UseRealTime()
            ->MeasureProcessCPUTime()
            ->Unit (benchmark::kMillisecond);
    };
    tool ("tool/instant/direct", directTool, 0, runs * 10);
    tool ("tool/instant/runner", runnerTool, 0, runs);
    tool ("tool/10MB/direct", directTool, tenMegabytes, runs);
    tool ("tool/10MB/runner", runnerTool, tenMegabytes, runs);

    benchmark::RegisterBenchmark ("log/file-sink", fileSinkRecords)->MinTime (minTime);
    benchmark::RegisterBenchmark ("log/stream-sink", streamSinkRecords)->MinTime (minTime);
    benchmark::RegisterBenchmark ("log/both-sinks", bothSinksRecords)->MinTime (minTime);
    benchmark::RegisterBenchmark ("log/fmt-open-file", openFileRecords)->MinTime (minTime);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
