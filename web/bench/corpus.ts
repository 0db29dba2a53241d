/** Long real-world notes for the benchmarks. */
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { splitFrontmatter } from '../src/lib/core/markdown/shared/frontmatter';
import { nodeModulesFiles } from '../tests/meaning/corpus';

const notesDir = join(import.meta.dirname, '../tests/fixtures/notes');

/** The fixture notes' bodies repeated (headings renumbered) until the text reaches `size` characters. */
export function longNote(size = 1024 * 1024): string {
	return repeatedNotes(size, (section) => section);
}

// Common prose words that no markup of the fixture notes spells (no tag, attribute or keyword of
// their HTML, fences or front matter), and not "the", which the benchmarks' unseen copies change.
const proseWords = /\b(and|with|this|that|from|have|will|your|are|was|not|but|all)\b/g;

/**
 * `longNote` as a real long note reads: the same kinds of blocks, but hardly one the same twice.
 * Each repetition's common words carry a mark of their own, so that a memo keyed by a block's text
 * is served by the note's own repeats only where a real note would repeat (its lines without prose).
 */
export function variedLongNote(size = 1024 * 1024): string {
	return repeatedNotes(size, (section, round) =>
		section.replace(proseWords, (word) => word + round.toString(36))
	);
}

function repeatedNotes(size: number, vary: (section: string, round: number) => string): string {
	const bodies = readdirSync(notesDir)
		.filter((name) => name.endsWith('.md') && !name.includes('.expected.'))
		.sort()
		.map((name) => splitFrontmatter(readFileSync(join(notesDir, name), 'utf8')).body);
	const parts: string[] = ['---\ntitle: Long note\n---\n'];
	let length = parts[0]!.length;
	for (let round = 1; length < size; round++) {
		for (const body of bodies) {
			const section = vary(body.replace(/^(#{1,6}) (.*)$/gm, `$1 $2 (${round})`) + '\n', round);
			parts.push(section);
			length += section.length;
		}
	}
	return parts.join('\n');
}

/** The READMEs and changelogs in node_modules, in path order, joined until `size` characters. */
export function nodeModulesNote(size = 1024 * 1024): string {
	let text = '';
	for (const file of nodeModulesFiles()) {
		if (text.length >= size) break;
		text += file.text.replace(/\r\n?/g, '\n') + '\n\n';
	}
	return text;
}
