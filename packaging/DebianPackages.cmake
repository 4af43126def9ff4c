# cpack (DEB generator) makes norvax-sample_<version>_amd64.deb of the Runtime component,
# libnorvax<soversion>_<version>_amd64.deb of the Library one (the simulated rack, named after
# its SONAME as Debian names shared library packages) and libnorvax-dev_<version>_amd64.deb of
# the Development one. Dependencies are computed from the binaries with dpkg-shlibdeps; the
# program and the development files depend on the library package besides.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvax-sample)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "NORVAX Sample maintainers")
set(CPACK_PACKAGE_CONTACT
    "NORVAX Sample maintainers <maintainers@users.noreply.c-seed-ae4ef0b3.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Release builds carry debug information; the packages do not.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEB_COMPONENT_INSTALL ON)
if(installSimulatedRack)
    set(CPACK_COMPONENTS_ALL Runtime Library Development)
else()
    set(CPACK_COMPONENTS_ALL Runtime)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${NORVAX_PROJECT_URL})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME norvax-sample)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION electronics)
# The window's icon is drawn by Qt's SVG icon engine, a plugin, which dpkg-shlibdeps does not see.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS libqt6svg6)
# norvax-bench's bash completion works only where bash-completion is installed.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS bash-completion)
if(installSimulatedRack)
    set(CPACK_COMPONENT_RUNTIME_DEPENDS Library)
    # dpkg-shlibdeps reads the program's library where the build made it; the package of it
    # comes from the dependency on the Library component.
    get_target_property(libraryBuildDir NORVAX BINARY_DIR)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${libraryBuildDir})
endif()
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION [=[demonstrates and tests NORVAX I/O cards
A desktop program that lists the installed NORVAX cards, counts each card's
interrupts on background threads, follows the change-of-state data of
digital-input cards and drives watchdog cards: it hands the next watchdog
interrupt to the driver, runs a timed arm/pet/time-out test and reads the
temperature and status.

Without the cards it binds the simulated card rack (libNORVAX.so.1), which
behaves as the hardware would and is driven from another terminal with
norvax-bench.]=])

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${NORVAX_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# Up to 1.0 the library came in norvax-sample.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_BREAKS "norvax-sample (<< 1.1)")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_REPLACES "norvax-sample (<< 1.1)")
# The loader's cache learns of the library through libc's trigger (and cpack's own ldconfig
# call besides: debian/library/lintian-overrides).
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/library/triggers)
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION [=[simulated NORVAX card rack (driver library)
libNORVAX.so.1 provides every operation of the NORVAX card driver library and
models a rack of cards behind them: generic, change-of-state and watchdog
cards, their interrupts, inputs, watchdog countdowns, temperature and status.
Programs bound to it run without the cards; a rack file chooses the cards and
a control channel, driven with norvax-bench, works them from outside.]=])

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libnorvax-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Library)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [=[development files for the NORVAX driver interface and simulated rack
The C headers of the NORVAX card driver library (NORVAX.h, LastError.h and
the driver constants, under include/norvax/), the link to the simulated card
rack, a pkg-config file (norvax.pc) and a CMake package (find_package(NORVAX),
target NORVAX::NORVAX), for programs that use the simulated rack as a test
double of the cards; and JSON Schemas (in /usr/share/norvax/schemas) of rack
files, of the recording's lines and of norvax-bench's JSON output.]=])

include(CPack)
