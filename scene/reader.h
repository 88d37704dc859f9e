// reader.h -- reads a scene file into the scene model.
//
// readfile is a thin wrapper that reads the file whole and calls
// readmemory, which the fuzzer and the tests call directly. The reader
// validates as it reads: a truncated file, a count or a defining number
// above 32767, more than 32768 records, a triangle naming a point that does not exist, a
// view-order entry naming a triangle that does not exist and an
// unrecognised tag reject the file. A rejected file leaves the model empty
// (file_no_obj 0) and the camera, light and background settings untouched,
// exactly as a file that cannot be opened; the reason is kept in
// readerror().
//
// Numbers that define something (geometry, instance, texture and map
// numbers) and counts above 32767 reject the file: a paged array cannot
// hold them. References to numbers no record defines (any value, 32768 and
// above included) do not: an instance's reference to an undefined geometry
// is dropped from its list, a geometry naming an undefined texture is kept
// (the render list does not draw it), a texture naming an undefined map is
// untextured (calctext); each such case is noted in readnotes(). Child
// instance lists are stored as read: nothing follows them.
//
// Maps are searched for as ext_name, openpath + ext_name, mapsdir + "/" +
// ext_name; names may use either separator and are matched
// case-insensitively, component by component, when the exact name does not
// exist; a name with a drive letter ("C:\MAPS\WOOD.BMP") is also looked for
// by its last component. A map found nowhere shows "File %s not found" /
// "Map Not Found(2)" through kmx_message_box and ends the program through
// kmx_fatal_exit(0); if that hook returns, the file is rejected.
//
// Preconditions: the previous scene and render list are released; openpath
// holds the scene's directory with its final '/', or is empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kmx {

enum : int {
    kReadOk = 0,            // read; tables built; renl cleared
    kReadOpenFailed = 1,    // the file could not be opened or read
    kReadMalformed = 2,     // rejected; see readerror()
    kReadMapMissing = 3,    // a map was found nowhere and kmx_fatal_exit returned
};

int readfile(const char* inpfn);
int readmemory(const uint8_t* data, size_t size, const char* name);

// The last failure of readfile / readmemory (cleared by each call).
struct SceneReadError {
    std::string file;       // the name given to the reader
    long offset = -1;       // byte offset of the fault; -1 when none applies
    std::string reason;     // e.g. "triangle 17 names point 912 of 800"
};
const SceneReadError& readerror();
// One line: "scene.kmx: offset 0x1a4: triangle 17 names point 912 of 800"
// (without the offset part when there is none).
std::string readerrorline();

// Notes of the last successful read about references it dropped or kept
// undrawable, one line each, without the file name.
const std::vector<std::string>& readnotes();

// Looks for a file named in a scene (either separator, case-insensitive
// fallback) at name as given; the path that exists, or empty.
std::string findscenefile(const std::string& name);

}  // namespace kmx
