# vornakel-server: the world table, results proven by their replays. Its
# libraries come from Debian: Boost.Beast and Asio speak HTTP (and WebSocket,
# for the rooms to come), nlohmann-json writes and reads the JSON, SQLite and
# libpq keep the results, OpenSSL's libcrypto makes the games' fingerprints and
# libseccomp shuts the checker in.
find_package(Boost 1.74 CONFIG COMPONENTS headers)
find_package(nlohmann_json 3 CONFIG)
find_package(SQLite3)
find_package(OpenSSL COMPONENTS Crypto)
pkg_check_modules(PQ IMPORTED_TARGET libpq)
pkg_check_modules(SECCOMP IMPORTED_TARGET libseccomp)
set(vornakel_server_missing "")
if(NOT Boost_FOUND)
  list(APPEND vornakel_server_missing libboost-dev)
endif()
if(NOT nlohmann_json_FOUND)
  list(APPEND vornakel_server_missing nlohmann-json3-dev)
endif()
if(NOT SQLite3_FOUND)
  list(APPEND vornakel_server_missing libsqlite3-dev)
endif()
if(NOT OPENSSL_FOUND)
  list(APPEND vornakel_server_missing libssl-dev)
endif()
if(NOT PQ_FOUND)
  list(APPEND vornakel_server_missing libpq-dev)
endif()
if(NOT SECCOMP_FOUND)
  list(APPEND vornakel_server_missing libseccomp-dev)
endif()
if(vornakel_server_missing)
  list(JOIN vornakel_server_missing " " missing)
  message(FATAL_ERROR "The world table's server needs more libraries. On Debian: apt-get install ${missing}"
                      " (or configure with -DVORNAKEL_SERVER=OFF)")
endif()

# The server's part, linking the game's rules as --controleer does.
vornakel_library(server server BELOW app EXCLUDE server_main.cpp check_main.cpp)
target_link_libraries(vornakel_server PUBLIC Boost::headers nlohmann_json::nlohmann_json
                                             SQLite::SQLite3 OpenSSL::Crypto PkgConfig::PQ
                                             PkgConfig::SECCOMP)
find_package(Threads REQUIRED)
target_link_libraries(vornakel_server PUBLIC Threads::Threads)

add_executable(vornakel-server src/server/server_main.cpp)
target_link_libraries(vornakel-server PRIVATE vornakel_server)
vornakel_warnings(vornakel-server)
# The checker: a program of its own, started for every replay, that can do
# nothing but play it. It maps as little as the game does.
add_executable(vornakel-check src/server/check_main.cpp)
target_link_libraries(vornakel-check PRIVATE vornakel_server)
vornakel_warnings(vornakel-check)
if(VORNAKEL_STATIC_LIBSTDCXX AND NOT VORNAKEL_SANITIZE AND NOT VORNAKEL_FUZZ)
  target_link_options(vornakel-check PRIVATE -static-libstdc++ -static-libgcc LINKER:--as-needed
                      LINKER:--gc-sections)
endif()

# Installed beside the game: the server where commands go (the Debian package
# puts it in /usr/bin while the game goes to /usr/games), the checker with the
# programs that only other programs start, and the server's manual page.
set(VORNAKEL_SERVER_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
    "Where vornakel-server is installed, under the prefix")
set(vornakel_checker_dir ${CMAKE_INSTALL_LIBEXECDIR}/vornakel)
target_compile_definitions(vornakel_server PRIVATE
  VORNAKEL_INSTALLED_CHECKER="${CMAKE_INSTALL_PREFIX}/${vornakel_checker_dir}/vornakel-check")
# The page it serves when installed: the web build's site folder, put there by
# whoever installs it (the package has no web build: that needs emscripten).
target_compile_definitions(vornakel_server PRIVATE
  VORNAKEL_INSTALLED_SITE="${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/vornakel-server/site")
install(TARGETS vornakel-server RUNTIME DESTINATION ${VORNAKEL_SERVER_BINDIR})
install(TARGETS vornakel-check RUNTIME DESTINATION ${vornakel_checker_dir})
install(FILES doc/vornakel-server.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
