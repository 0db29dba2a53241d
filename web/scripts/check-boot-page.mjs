// Guards the built boot page against what the desktop window's security policy would refuse:
// the policy allows exactly the boot page's four inline scripts (by hash) and no inline event
// handler attributes. Run after every build; exits non-zero with the reason.
import { readFileSync } from 'node:fs';
import { inspectBootPage } from './boot-page-rules.mjs';

const file = process.argv[2] ?? '../build-desktop/index.html';
const problems = inspectBootPage(readFileSync(file, 'utf8'));
if (problems.length > 0) {
	for (const problem of problems) console.error(`${file}: ${problem}`);
	process.exit(1);
}
console.log(`${file}: four inline scripts, no inline event handlers`);
