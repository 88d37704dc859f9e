# Run as: cmake -DSRC=file -DOUT=packed -DSTAGE=dir -DMSCOMPRESS=path -P dist_pack.cmake
# Stores SRC as OUT in the SZDD form of the old compress tools, made by
# mscompress (which writes NAME_ beside NAME, so it works on a copy in
# STAGE). mscompress encodes inputs shorter than 16 bytes wrongly; those are
# stored plain, which the installer copies as they are.
get_filename_component(name ${SRC} NAME)
file(MAKE_DIRECTORY ${STAGE})
file(SIZE ${SRC} size)
if(size LESS 16)
  file(COPY_FILE ${SRC} ${OUT})
  return()
endif()
file(COPY_FILE ${SRC} ${STAGE}/${name})
file(REMOVE ${STAGE}/${name}_)
execute_process(COMMAND ${MSCOMPRESS} ${STAGE}/${name} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${STAGE}/${name}_)
  message(FATAL_ERROR "mscompress failed on ${SRC}")
endif()
file(RENAME ${STAGE}/${name}_ ${OUT})
file(REMOVE ${STAGE}/${name})
