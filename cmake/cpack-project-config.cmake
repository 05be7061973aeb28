# Read by cpack before it makes a package: the Debian packages need a
# maintainer, which is a build setting of the project.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGE_CONTACT AND NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
  message(FATAL_ERROR "The Debian packages need a maintainer: configure with "
                      "-DWENDLE_PACKAGE_MAINTAINER='Name <address>' and run cpack again")
endif()
