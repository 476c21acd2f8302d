// Every package the lock file pins must run on the oldest Node.js that builds
// the extension: the one that package.json's engines field names, Debian 12's
// own (its security updates bring it to 18.19 or later). A package that asks
// for a newer Node.js may fail on it only at run time (undici 7, for one,
// dies on Node 18 for want of the File class), so a machine with a newer
// Node.js would not notice. Run with `npm test`.
const fs = require('fs');
const path = require('path');
const semver = require('semver');

function read_json(name) {
  return JSON.parse(fs.readFileSync(path.join(__dirname, '..', name), 'utf8'));
}

const lock_name = 'package-lock.json';
const lock = read_json(lock_name);
const wanted = (read_json('package.json').engines || {}).node;
if (!semver.validRange(wanted)) {
  console.error(`package.json: engines.node must name the oldest Node.js that builds the extension`);
  process.exit(1);
}
const oldest_node = semver.minVersion(wanted).version;

// A package without an engines field for Node.js takes any version.
function node_range(entry) {
  return entry.engines && typeof entry.engines.node === 'string' ? entry.engines.node : null;
}

const refused = [];
for (const [where, entry] of Object.entries(lock.packages)) {
  const range = node_range(entry);
  if (where === '' || range === null) continue;
  if (!semver.satisfies(oldest_node, range)) {
    refused.push(`${lock_name}: ${where} ${entry.version} needs Node.js ${range}, not ${oldest_node}`);
  }
}
for (const line of refused) console.error(line);
if (refused.length > 0) process.exit(1);
console.log(`every package in ${lock_name} runs on Node.js ${oldest_node}`);
