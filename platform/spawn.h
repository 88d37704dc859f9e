// spawn.h -- starting a program.
//
// Always posix_spawn with an argument vector: no shell ever sees the
// arguments, so a path with spaces or shell characters is just a path.
#pragma once
#include <string>
#include <vector>

namespace kmx::plat {

// Starts program (a path; no PATH search) with argv (argv[0] included; an
// empty argv gets {program}). True once the new process runs the program
// (an exec failure is reported as false). The child is not waited for.
// Headless: recorded (testing::spawns) and answered with
// testing::set_spawn_result (default true); nothing is started.
bool spawn_program(const std::string& program, const std::vector<std::string>& argv);

// Runs program with argv, waits and returns its exit status (-1 when it
// could not be started or did not exit normally). Real under both backends.
int run_program(const std::string& program, const std::vector<std::string>& argv);

}  // namespace kmx::plat
