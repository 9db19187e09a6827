// A stand-in for the host library in the DLL checker's own test: it exports a
// handle's copy constructor and destructor (both in the host's export list)
// and one member the host does not export, for the faulty plugin to import.
#include "fixture_sdk.h"

CVarWrapper::CVarWrapper(const CVarWrapper& other) : data_(other.data_) {}
CVarWrapper::~CVarWrapper() = default;
void CVarWrapper::Frobnicate() {}
