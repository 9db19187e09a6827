/* A shared library that is no plugin module: it exports one plain function
   and none of the names a plugin module exports. */
int quiplark_test_plain_function(void) { return 7; }
