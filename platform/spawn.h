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

// Runs program with argv in place of the running program: the same process
// (its id, its parent, its environment), so a screen-saver daemon that
// started us still knows the saver by its id and still ends it. Nothing is
// torn down first (no window of a host's is touched); every open file but
// the standard three closes as the new program starts. Returns only on
// failure (false, with a line on stderr). Headless: recorded as a spawn
// with replaces set; returns the spawn result and nothing is replaced.
bool replace_program(const std::string& program, const std::vector<std::string>& argv);

// The arguments the program was started with (after its name), kept by
// main for a restart in place; empty unless remembered.
void remember_arguments(int argc, char** argv);
const std::vector<std::string>& remembered_arguments();

}  // namespace kmx::plat
