// Sums the JUnit reports of every test runner into one closing line:
//   "total: N passed, N failed, N skipped"
import { readFileSync } from 'node:fs';

function attr(tag, name) {
  const m = tag.match(new RegExp(`\\b${name}="(\\d+)"`));
  return m ? Number(m[1]) : 0;
}

let passed = 0;
let failed = 0;
let skipped = 0;
for (const file of process.argv.slice(2)) {
  let xml;
  try {
    xml = readFileSync(file, 'utf8');
  } catch {
    console.log(`${file}: tidak ada laporan`);
    failed += 1;
    continue;
  }
  const suites = [...xml.matchAll(/<testsuite\b[^>]*>/g)].map((m) => m[0]);
  let t = 0, f = 0, s = 0;
  for (const tag of suites) {
    t += attr(tag, 'tests');
    f += attr(tag, 'failures') + attr(tag, 'errors');
    s += attr(tag, 'skipped') + attr(tag, 'disabled');
  }
  const name = file.split('/').pop().replace(/\.xml$/, '');
  console.log(`${name}: ${t - f - s} passed, ${f} failed, ${s} skipped`);
  passed += t - f - s;
  failed += f;
  skipped += s;
}
console.log(`total: ${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed > 0 ? 1 : 0);
