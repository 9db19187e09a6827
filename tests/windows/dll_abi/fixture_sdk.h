// The one handle of the checker's fixture host library (fixture_sdk.cpp).
#pragma once

#ifdef FIXTURE_SDK_BUILDING
#define FIXTURE_SDK_API __declspec(dllexport)
#else
#define FIXTURE_SDK_API __declspec(dllimport)
#endif

class FIXTURE_SDK_API CVarWrapper {
public:
    CVarWrapper(const CVarWrapper& other);
    ~CVarWrapper();
    void Frobnicate();

private:
    void* data_ = nullptr;
};
