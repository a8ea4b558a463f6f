// The object that the test framework's shared precompiled header is built beside.
