'use strict';
// Where the tests find the built module: NATIVE_ADDON names another build.
const path = require('node:path');

module.exports = process.env.NATIVE_ADDON
  ? path.resolve(process.env.NATIVE_ADDON)
  : path.join(__dirname, '../../build/Native.node');
