# Layers depend downward only: a folder of src/ includes nothing from the folders above it.
#   cmake -DSRC=<src dir> -P layers.cmake
# Each rule: the folder, then the folders it must not include from.
set(rules
  "product|device|motor|workingmode|ctlmode|curve|ui|main"
  "motor|workingmode|ctlmode|curve|ui|main"
  "workingmode|ctlmode|curve|ui|main")

set(faults "")
foreach(rule ${rules})
  string(REPLACE "|" ";" parts "${rule}")
  list(POP_FRONT parts folder)
  string(REPLACE ";" "|" above "${parts}")
  file(GLOB_RECURSE files "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
  foreach(f ${files})
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"(${above})/")
    foreach(line ${lines})
      file(RELATIVE_PATH rel "${SRC}" "${f}")
      string(APPEND faults "  ${rel}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes from a layer above:\n${faults}")
endif()
