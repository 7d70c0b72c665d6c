# Run by cmake --install: the files whose place follows the prefix given at
# install time (cmake --install --prefix /usr for the Debian package, the
# prefix of the build otherwise), which install(FILES) cannot follow.
#   the config file   /etc/vorlith/vorlith.conf for /usr and /usr/local,
#                     PREFIX/etc/vorlith/vorlith.conf otherwise; never
#                     over one that is there (it is the sysop's)
#   the systemd units /lib/systemd/system for /usr (the Debian place),
#                     PREFIX/lib/systemd/system otherwise, naming the
#                     installed vorlith-node
# vorlith_source_dir and vorlith_usr_unit_dir are set before this runs.

string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
  set(etc_dir "/etc/vorlith")
else()
  set(etc_dir "${prefix}/etc/vorlith")
endif()
if(prefix STREQUAL "/usr")
  set(unit_dir "${vorlith_usr_unit_dir}")
else()
  set(unit_dir "${prefix}/lib/systemd/system")
endif()

set(conf "$ENV{DESTDIR}${etc_dir}/vorlith.conf")
if(EXISTS "${conf}")
  message(STATUS "Up-to-date (the sysop's own): ${conf}")
else()
  file(INSTALL "${vorlith_source_dir}/etc/vorlith.conf" DESTINATION "${etc_dir}")  # DESTDIR goes before it
endif()

set(BINDIR "${prefix}/bin")
foreach(unit vorlith.socket vorlith@.service)
  set(target "$ENV{DESTDIR}${unit_dir}/${unit}")
  message(STATUS "Installing: ${target}")
  configure_file("${vorlith_source_dir}/systemd/${unit}" "${target}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit_dir}/${unit}")
endforeach()
