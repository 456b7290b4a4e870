# Run by cpack on what it is about to package: the programs stripped as Debian strips them (no
# symbols, no .comment or .note sections). The system's folder of trusted package keys is not
# shipped: once it exists a policy is in force, so the admin makes it with the first key.
file(GLOB programs ${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/*)
foreach(program ${programs})
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note --strip-unneeded ${program}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
