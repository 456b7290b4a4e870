# Run by cpack on what it is about to package: the programs stripped as Debian strips them (no
# symbols, no .comment or .note sections), and the system's folder of trusted package keys, which
# the package installs empty.
file(GLOB programs ${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/*)
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(MAKE_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY}/updater${CPACK_TARVIK_SYSTEM_KEYS_DIR})
