# Run as: cmake -DOUT=manifest -DFILES="name=path;name=path;..." -P dist_manifest.cmake
# Writes the distribution's manifest: for every file the installer puts in
# place, the SHA-256 of its expanded bytes, their size and its installed
# name; the last line is the SHA-256 of all the lines before it, so a
# damaged manifest is told from damaged files.
set(text "# Kalmirax distribution: SHA-256, expanded size in bytes, installed name\n")
foreach(pair ${FILES})
  string(FIND "${pair}" "=" eq)
  string(SUBSTRING "${pair}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${pair}" ${from} -1 path)
  file(SHA256 "${path}" sum)
  file(SIZE "${path}" size)
  string(APPEND text "${sum} ${size} ${name}\n")
endforeach()
string(SHA256 self "${text}")
string(APPEND text "manifest ${self}\n")
file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
