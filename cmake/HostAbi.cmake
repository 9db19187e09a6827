# The game host's interface facts beside the checkout (../shared/host-abi):
# the SDK's checks, the module's import check and Dear ImGui's layout checks
# read them at build time, never copied here.
get_filename_component(quiplark_host_abi_default ${PROJECT_SOURCE_DIR}/../shared/host-abi ABSOLUTE)
set(QUIPLARK_HOST_ABI_DIR ${quiplark_host_abi_default}
    CACHE PATH "The game host's interface facts (exports.tsv, README.md)")
if(NOT EXISTS ${QUIPLARK_HOST_ABI_DIR}/exports.tsv)
    message(FATAL_ERROR "No host interface facts in ${QUIPLARK_HOST_ABI_DIR}: "
                        "the shared folder must sit beside the checkout, or set QUIPLARK_HOST_ABI_DIR")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
