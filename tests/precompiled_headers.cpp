// Compiled only to make the test programs' shared precompiled header
// (kaz_test_headers in cmake/KazLibrary.cmake).
