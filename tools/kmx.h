// kmx.h -- the sub-commands of the kmx tool. Each returns the exit status;
// every failure prints one line on stderr and returns non-zero.
#pragma once

namespace kmx {

int kmx_info(int argc, char** argv);     // kmx info SCENE.kmx
int kmx_render(int argc, char** argv);   // kmx render SCENE.kmx [options]
int kmx_build(int argc, char** argv);    // kmx build INPUT -o OUT.kmx

}  // namespace kmx
