# cpack (DEB generator) makes norvax-sample_<version>_amd64.deb of the Runtime component and
# libnorvax-dev_<version>_amd64.deb of the Development one. Dependencies are computed from the
# binaries with dpkg-shlibdeps.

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
    set(CPACK_COMPONENTS_ALL Runtime Development)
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
if(installSimulatedRack)
    # The loader's cache learns of libNORVAX.so.1 through libc's trigger.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/debian/triggers)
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

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libnorvax-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION [=[development files for the NORVAX driver interface and simulated rack
The C headers of the NORVAX card driver library (NORVAX.h, LastError.h and
the driver constants, under include/norvax/), the link to the simulated card
rack, a pkg-config file (norvax.pc) and a CMake package (find_package(NORVAX),
target NORVAX::NORVAX), for programs that use the simulated rack as a test
double of the cards.]=])

include(CPack)
