# Runs in CPack after staging, once per generator. The .deb packages keep the staged tree
# (each one's copyright file carries the licence); the archive lifts each plug-in folder
# lib/<kind> to <kind>/, beside bin/, README.md and LICENSE, for copying into ~/.<kind>.
set(root ${CPACK_TEMPORARY_DIRECTORY})
if(CPACK_GENERATOR STREQUAL "DEB")
  # One staged tree per package.
  file(GLOB licences ${root}/*/usr/${CPACK_ZELVORN_DOC}/LICENSE)
  file(REMOVE ${licences})
else()
  file(GLOB kinds RELATIVE ${root}/lib ${root}/lib/*)
  foreach(kind ${kinds})
    file(RENAME ${root}/lib/${kind} ${root}/${kind})
  endforeach()
  foreach(doc README.md LICENSE)
    file(RENAME ${root}/${CPACK_ZELVORN_DOC}/${doc} ${root}/${doc})
  endforeach()
  file(REMOVE_RECURSE ${root}/lib ${root}/share)
endif()
