'use strict';
// Loads the add-on and lists what it offers.
const path = require('node:path');

const native = require(path.join(__dirname, '..', 'build', 'Native.node'));
console.log(`Native loaded: ${Object.keys(native).length} exports`);
