# cmake -DPREFIX=... -DBUILD_DIR=... -DCONFIG=... -P install.cmake
# A fresh install of BUILD_DIR into PREFIX.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --config ${CONFIG}
  COMMAND_ERROR_IS_FATAL ANY)
