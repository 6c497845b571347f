// Compiled only to make the shared precompiled header of the libraries and
// programs (kaz_code_headers in KazLibrary.cmake).
