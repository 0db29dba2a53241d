/**
 * The folded names and paths of the files a search considers. Each list is also kept joined into
 * one text, so that the files whose name or path holds every word of a query are found by a few
 * substring searches over it instead of a test of every file: a content search over tens of
 * thousands of files then checks its hits and those files alone.
 */
import type { LocalFile } from '$lib/core/files/db';
import { foldText } from '$lib/core/search/nameMatch';

export interface FoldedNames {
	name: string;
	path: string;
}

// A record is replaced, never changed, when its file changes: its folded name and path hold for
// every search over it, instead of being folded again for each query.
const foldedNames = new WeakMap<LocalFile, FoldedNames>();

export function foldedNamesOf(file: LocalFile): FoldedNames {
	let folded = foldedNames.get(file);
	if (!folded) {
		folded = { name: foldText(file.name), path: foldText(file.relativePath) };
		foldedNames.set(file, folded);
	}
	return folded;
}

/** Whether the name and path of `file` were folded already. */
export function namesFolded(file: LocalFile): boolean {
	return foldedNames.has(file);
}

// Query words are cut at white space, so none holds a line feed: a word found in the joined
// text lies inside one entry, even when a name itself holds a line feed.
const SEPARATOR = '\n';

class JoinedTexts {
	readonly #texts: readonly string[];
	readonly #joined: string;
	/** Where each entry starts in the joined text. */
	readonly #starts: number[];

	constructor(texts: readonly string[]) {
		this.#texts = texts;
		this.#joined = texts.join(SEPARATOR);
		this.#starts = new Array<number>(texts.length);
		let at = 0;
		texts.forEach((text, i) => {
			this.#starts[i] = at;
			at += text.length + SEPARATOR.length;
		});
	}

	/** The entry whose text holds position `at` of the joined text. */
	#entryAt(at: number): number {
		let low = 0;
		let high = this.#starts.length - 1;
		while (low < high) {
			const middle = (low + high + 1) >> 1;
			if ((this.#starts[middle] as number) <= at) low = middle;
			else high = middle - 1;
		}
		return low;
	}

	/** Marks every entry whose text holds each of `words` (an empty word is held by every text). */
	markHoldingEvery(words: readonly string[], marks: Uint8Array): void {
		if (this.#texts.length === 0) return;
		// The longest word is likely the rarest: the joined text is searched for it alone, and
		// the entries holding it are tested for the others.
		const unique = [...new Set(words)].sort((a, b) => b.length - a.length);
		const [first = '', ...rest] = unique;
		let at = this.#joined.indexOf(first);
		while (at !== -1) {
			const entry = this.#entryAt(at);
			const text = this.#texts[entry] as string;
			if (rest.every((word) => text.includes(word))) marks[entry] = 1;
			const next = this.#starts[entry + 1];
			if (next === undefined) break;
			at = this.#joined.indexOf(first, next);
		}
	}
}

export class CandidateNames {
	readonly #names: JoinedTexts;
	readonly #paths: JoinedTexts;

	constructor(files: readonly LocalFile[]) {
		const names: string[] = [];
		const paths: string[] = [];
		for (const file of files) {
			const folded = foldedNamesOf(file);
			names.push(folded.name);
			paths.push(folded.path);
		}
		this.#names = new JoinedTexts(names);
		this.#paths = new JoinedTexts(paths);
	}

	/**
	 * Marks, by position in the list of files, each file whose folded name or folded path holds
	 * every one of `words` (folded as names are).
	 */
	markHoldingEveryWord(words: readonly string[], marks: Uint8Array): void {
		this.#names.markHoldingEvery(words, marks);
		this.#paths.markHoldingEvery(words, marks);
	}
}
