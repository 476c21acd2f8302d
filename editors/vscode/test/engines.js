// Every package the lock files pin (the extension's, and that of the VS Code
// it is tested in) must run on Debian 12's own Node.js, which the test
// command installs where there is none. A package that asks for a
// newer Node.js may fail on it only at run time (undici 7, for one, dies on
// Node 18 for want of the File class), so a machine with a newer Node.js
// would not notice. Run with `npm test`.
const fs = require('fs');
const path = require('path');
const semver = require('semver');

// Debian 12's security updates brought its Node.js from 18.13 to 18.19, then 18.20.
const debian_node = '18.19.0';

// A package without an engines field for Node.js takes any version.
function node_range(entry) {
  return entry.engines && typeof entry.engines.node === 'string' ? entry.engines.node : null;
}

// The extension's lock file, and that of the VS Code it is tested in.
const lock_names = ['package-lock.json', path.join('test', 'code-server', 'package-lock.json')];
const refused = [];
for (const lock_name of lock_names) {
  const lock = JSON.parse(fs.readFileSync(path.join(__dirname, '..', lock_name), 'utf8'));
  for (const [where, entry] of Object.entries(lock.packages)) {
    const range = node_range(entry);
    if (range !== null && !semver.satisfies(debian_node, range)) {
      refused.push(`${lock_name}: ${where || 'the top'} ${entry.version} needs Node.js ${range}, not ${debian_node}`);
    }
  }
}
for (const line of refused) console.error(line);
if (refused.length > 0) process.exit(1);
console.log(`every package in ${lock_names.join(' and ')} runs on Node.js ${debian_node}`);
