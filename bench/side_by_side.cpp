// Runs two commands alternately, RUNS times each, and prints the median wall-clock time and CPU time (user plus
// system, from wait4) of each and their ratios. Alternating keeps a changing load on a shared machine from
// favouring one of them; the CPU time is what the load moves least.
//
//   side_by_side RUNS LABEL_A COMMAND_A... -- LABEL_B COMMAND_B...
//
// Both commands' standard output and error go to /dev/null; a command that fails ends the benchmark.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace {

struct Command {
    std::string label;
    std::vector<std::string> arguments;
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
};

double Milliseconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
}

bool RunOnce(Command& command) {
    std::vector<char*> argv;
    for (std::string& argument : command.arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::cerr << "side_by_side: cannot start " << command.arguments[0] << '\n';
        return false;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        return false;
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "side_by_side: " << command.label << " failed (status " << status << ")\n";
        return false;
    }
    command.wallMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    command.cpuMs.push_back(Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime));
    return true;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    std::string five;
    file >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto separator = std::find(arguments.begin(), arguments.end(), "--");
    if (arguments.size() < 5 || separator == arguments.end() || separator - arguments.begin() < 3 ||
        arguments.end() - separator < 3) {
        std::cerr << "usage: side_by_side RUNS LABEL_A COMMAND_A... -- LABEL_B COMMAND_B...\n";
        return 2;
    }
    const int runs = std::max(1, std::atoi(arguments[0].c_str()));
    Command first{arguments[1], {arguments.begin() + 2, separator}, {}, {}};
    Command second{*(separator + 1), {separator + 2, arguments.end()}, {}, {}};

    const std::string loadBefore = LoadAverage();
    if (!RunOnce(first) || !RunOnce(second)) { // warms the file cache; not counted
        return 1;
    }
    first.wallMs.clear();
    first.cpuMs.clear();
    second.wallMs.clear();
    second.cpuMs.clear();
    for (int n = 0; n < runs; ++n) {
        if (!RunOnce(first) || !RunOnce(second)) {
            return 1;
        }
    }
    std::printf("load average before %s, after %s; %d runs each, alternating\n", loadBefore.c_str(),
                LoadAverage().c_str(), runs);
    for (const Command* command : {&first, &second}) {
        std::printf("  %-40s wall %8.2f ms   CPU %8.2f ms   (medians)\n", command->label.c_str(),
                    Median(command->wallMs), Median(command->cpuMs));
    }
    std::printf("  ratio %s / %s: wall %.2f, CPU %.2f\n", second.label.c_str(), first.label.c_str(),
                Median(second.wallMs) / Median(first.wallMs), Median(second.cpuMs) / Median(first.cpuMs));
    return 0;
}
