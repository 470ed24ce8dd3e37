// Shared script of the default theme. The pages add their own functions
// here as they are written; nothing runs on load.
'use strict';
