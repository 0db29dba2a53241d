/**
 * Link repair: after notes or folders were renamed or moved, the wikilinks and relative links of
 * other notes that pointed at a moved note, and a moved note's own relative links, are rewritten
 * and saved. Every edit is proven by extracting the result again; what cannot be proven is
 * reported and left as it was.
 */
import type { LocalFile } from '$lib/core/files/db';
import {
	clearExtractionCache,
	createResolver,
	extractLinks,
	linkTargetPath,
	sizeExtractionCache,
	type LinkCandidate,
	type Resolver
} from '$lib/core/files/linkExtraction';
import { isExcludedPath } from '$lib/core/files/scanConfig';
import { auxiliary } from './aux';
import type { Reads } from './concern';
import type { EditorBufferOperations } from './editorBuffer';
import type { OpenNoteState } from './note';
import type { OpenFileOperations } from './openFile';
import type { Records } from './records';
import type { Shared } from './state';

export interface Move {
	oldFile: LocalFile;
	newFile: LocalFile;
}

export type RepairFailureReason =
	| 'unsafe-escaping-relative-link'
	| 'unresolvable-wikilink'
	| 'unsafe-wikilink-target'
	| 'cross-folder-relative-link'
	| 'verification-failed'
	| 'could-not-be-placed'
	| 'ambiguous-position'
	| 'overlapping-range';

export interface RepairFailure {
	sourceFileId: string;
	line: number;
	reason: RepairFailureReason;
}

export interface RepairChange {
	fileId: string;
	isRenamedSource: boolean;
	baseContent: string;
	newContent: string;
	rewriteCount: number;
}

export interface RepairPlan {
	changes: RepairChange[];
	failures: RepairFailure[];
	retargeted: { sourceFileId: string; line: number }[];
}

interface Edit {
	start: number;
	end: number;
	text: string;
	line: number;
	/** The target the edited link must resolve to. */
	targetId: string;
	kind: LinkCandidate['kind'];
	heading: string | null;
}

const isMarkdown = (name: string) => name.toLowerCase().endsWith('.md');

function encodeHref(path: string, angle: boolean): string {
	const escaped = path.replace(/%/g, '%25').replace(/#/g, '%23');
	if (angle) return escaped;
	return escaped
		.split('/')
		.map((segment) =>
			segment.replace(/[\s<>()]/g, (c) =>
				c === '(' ? '%28' : c === ')' ? '%29' : encodeURIComponent(c)
			)
		)
		.join('/');
}

/** The relative path from one folder-relative note to another, without "./". */
function relativeBetween(from: string, to: string): string {
	const fromDirs = from.split('/').slice(0, -1);
	const toParts = to.split('/');
	let common = 0;
	while (
		common < fromDirs.length &&
		common < toParts.length - 1 &&
		fromDirs[common] === toParts[common]
	)
		common++;
	return '../'.repeat(fromDirs.length - common) + toParts.slice(common).join('/');
}

const depthOf = (relativePath: string) => relativePath.split('/').length - 1;

interface SourceNote {
	before: LocalFile;
	after: LocalFile;
	content: string;
}

/** What one note's links need after the moves. */
function planNote(
	note: SourceNote,
	moved: Map<string, LocalFile>,
	beforeResolver: Resolver,
	afterResolver: Resolver,
	plan: RepairPlan
): void {
	const { before: src, after: srcAfter, content } = note;
	const srcMoved = moved.has(src.id);
	const normal = extractLinks(content);
	if (!normal) return;
	const definitions = srcMoved ? (extractLinks(content, true)?.candidates ?? []) : [];
	const candidates = [
		...normal.candidates,
		...definitions.filter(
			(d) => d.referenceDefinition && !normal.candidates.some((c) => c.charStart === d.charStart)
		)
	];
	const fail = (line: number, reason: RepairFailureReason) =>
		plan.failures.push({ sourceFileId: src.id, line, reason });
	const afterOf = (record: LocalFile) => moved.get(record.id) ?? afterResolver.byId(record.id);

	for (const u of normal.unplaced) {
		if (u.referenceUse) continue;
		const target =
			u.kind === 'wikilink'
				? beforeResolver.wikilink(u.targetText, src.folderId)
				: (() => {
						const path = linkTargetPath(u.targetText);
						return path ? beforeResolver.relative(src, path) : null;
					})();
		if (!target) continue;
		const again =
			u.kind === 'wikilink'
				? afterResolver.wikilink(u.targetText, srcAfter.folderId)
				: (() => {
						const path = linkTargetPath(u.targetText);
						return path ? afterResolver.relative(srcAfter, path) : null;
					})();
		if (again?.id !== target.id) fail(u.line, u.reason);
	}

	const edits: Edit[] = [];
	for (const c of candidates) {
		if (c.kind === 'wikilink') {
			const target = beforeResolver.wikilink(c.targetText, src.folderId);
			if (!target) continue;
			const targetAfter = moved.get(target.id);
			if (!targetAfter) {
				const now = afterResolver.wikilink(c.targetText, srcAfter.folderId);
				if (now && now.id !== target.id)
					plan.retargeted.push({ sourceFileId: src.id, line: c.line });
				continue;
			}
			const sameName = targetAfter.name === target.name;
			if (sameName && afterResolver.wikilink(c.targetText, srcAfter.folderId)?.id === target.id)
				continue;
			const next = afterResolver.shortestWikilink(targetAfter, srcAfter.folderId);
			if (next === null) {
				fail(c.line, 'unresolvable-wikilink');
				continue;
			}
			if (next === c.targetText) continue;
			if (/[#[\]]/.test(next)) {
				fail(c.line, 'unsafe-wikilink-target');
				continue;
			}
			const dropAlias = c.aliasText !== null && c.aliasText.trim() === next;
			edits.push({
				start: c.charStart,
				end: dropAlias ? c.innerEnd : c.charEnd,
				text: dropAlias ? `${next}${c.heading ? `#${c.heading}` : ''}` : next,
				line: c.line,
				targetId: target.id,
				kind: c.kind,
				heading: c.heading
			});
			continue;
		}
		const path = linkTargetPath(c.href, c.referenceDefinition);
		if (path === null) continue;
		const target = beforeResolver.relative(src, path);
		if (!target) {
			if (!srcMoved) continue;
			const ups = /^(\.\.\/)+/.exec(path)?.[0].length ?? 0;
			const levels = ups / 3;
			const escapes = levels - depthOf(src.relativePath);
			if (escapes <= 0) continue;
			if (srcAfter.folderId !== src.folderId) {
				fail(c.line, 'unsafe-escaping-relative-link');
				continue;
			}
			if (depthOf(srcAfter.relativePath) === depthOf(src.relativePath)) continue;
			const rest = c.targetText.replace(/^(\.\.\/)+/, '');
			edits.push({
				start: c.charStart,
				end: c.charEnd,
				text: '../'.repeat(depthOf(srcAfter.relativePath) + escapes) + rest,
				line: c.line,
				targetId: '',
				kind: c.kind,
				heading: c.heading
			});
			continue;
		}
		const targetMoved = moved.has(target.id);
		if (!targetMoved && !srcMoved) continue;
		const targetAfter = afterOf(target);
		if (!targetAfter) continue;
		const still = afterResolver.relative(srcAfter, path);
		const caseOnly =
			targetAfter.name !== target.name &&
			targetAfter.name.toLowerCase() === target.name.toLowerCase() &&
			!path.endsWith(targetAfter.name);
		if (still?.id === target.id && !caseOnly) continue;
		if (targetAfter.folderId !== srcAfter.folderId) {
			fail(c.line, 'cross-folder-relative-link');
			continue;
		}
		let next = relativeBetween(srcAfter.relativePath, targetAfter.relativePath);
		if (c.targetText.startsWith('./') && !next.startsWith('../')) next = `./${next}`;
		next = encodeHref(next, c.angleBracket);
		if (next === c.targetText) continue;
		edits.push({
			start: c.charStart,
			end: c.charEnd,
			text: next,
			line: c.line,
			targetId: target.id,
			kind: c.kind,
			heading: c.heading
		});
	}
	if (edits.length === 0) return;

	const apply = (list: Edit[]) => {
		let text = content;
		for (const e of [...list].sort((a, b) => b.start - a.start))
			text = text.slice(0, e.start) + e.text + text.slice(e.end);
		return text;
	};
	const verified = verifyEdits(content, edits, srcAfter, afterResolver, apply);
	for (const e of edits) if (!verified.includes(e)) fail(e.line, 'verification-failed');
	if (verified.length === 0) return;
	const newContent = apply(verified);
	if (newContent === content) return;
	plan.changes.push({
		fileId: src.id,
		isRenamedSource: srcMoved,
		baseContent: content,
		newContent,
		rewriteCount: verified.length
	});
}

/** Keeps the edits that, in the rewritten text, are links resolving where they were meant to. */
function verifyEdits(
	content: string,
	edits: Edit[],
	srcAfter: LocalFile,
	resolver: Resolver,
	apply: (list: Edit[]) => string
): Edit[] {
	const text = apply(edits);
	const normal = extractLinks(text);
	const definitions = extractLinks(text, true);
	if (!normal) return [];
	const all = [
		...normal.candidates,
		...(definitions?.candidates ?? []).filter((d) => d.referenceDefinition)
	];
	const sorted = [...edits].sort((a, b) => a.start - b.start);
	let delta = 0;
	const ok: Edit[] = [];
	for (const e of sorted) {
		const start = e.start + delta;
		delta += e.text.length - (e.end - e.start);
		const found = all.find((c) => c.charStart === start && c.kind === e.kind);
		if (!found) continue;
		if (e.kind === 'wikilink') {
			if (
				resolver.wikilink(found.targetText, srcAfter.folderId)?.id === e.targetId &&
				found.heading === e.heading
			)
				ok.push(e);
			continue;
		}
		if (e.targetId === '') {
			if (found.targetText === e.text) ok.push(e);
			continue;
		}
		const path = linkTargetPath(found.href, found.referenceDefinition);
		if (path && resolver.relative(srcAfter, path)?.id === e.targetId) ok.push(e);
	}
	void content;
	return ok;
}

/** Computes the rewrites of every available note after the moves. */
export async function computeLinkRepairs(
	moves: Move[],
	before: LocalFile[],
	after: LocalFile[],
	contentOf: (fileId: string) => string | null
): Promise<RepairPlan> {
	const plan: RepairPlan = { changes: [], failures: [], retargeted: [] };
	const notesMoved = moves.filter((m) => isMarkdown(m.oldFile.name) || isMarkdown(m.newFile.name));
	if (notesMoved.length === 0) return plan;
	const moved = new Map(notesMoved.map((m) => [m.oldFile.id, m.newFile]));
	const beforeResolver = createResolver(before);
	const afterResolver = createResolver(after);
	const afterById = new Map(after.map((f) => [f.id, f]));
	let started = performance.now();
	let count = 0;
	for (const record of before) {
		if (record.folderId === null || !isMarkdown(record.name)) continue;
		const content = contentOf(record.id);
		if (content === null) continue;
		const srcAfter = moved.get(record.id) ?? afterById.get(record.id) ?? record;
		planNote(
			{ before: record, after: srcAfter, content },
			moved,
			beforeResolver,
			afterResolver,
			plan
		);
		count += 1;
		if (count % 50 === 0 || performance.now() - started > 50) {
			await new Promise((resolve) => setTimeout(resolve, 0));
			started = performance.now();
		}
	}
	return plan;
}

// ------------------------------------------------------------------ messages

function notesPhrase(names: string[]): string {
	const [first, ...rest] = names;
	if (rest.length === 0) return `"${first}"`;
	return `"${first}" and ${rest.length} more note${rest.length === 1 ? '' : 's'}`;
}

export function repairMessages(
	operation: 'rename' | 'move',
	failed: { count: number; notes: string[] },
	retargeted: { count: number; notes: string[] },
	unchecked: number
): string[] {
	const s = (n: number) => (n === 1 ? '' : 's');
	const messages: string[] = [];
	if (failed.count)
		messages.push(
			`${failed.count} link${s(failed.count)} could not be updated automatically after the ${operation} — check ${notesPhrase(failed.notes)}`
		);
	if (retargeted.count)
		messages.push(
			`${retargeted.count} link${s(retargeted.count)} may now point to a different note — check ${notesPhrase(retargeted.notes)}`
		);
	if (unchecked) messages.push(`${unchecked} note${s(unchecked)} could not be checked`);
	return messages;
}

// ------------------------------------------------------------------ the run

const READERS = 8;
const WRITERS = 4;

/** Stamps the records of repaired notes; reads the open note, whose unsaved text it never writes. */
export type LinkRepairContext = Pick<Shared, 'backend' | 'notices'> & {
	records: Records;
	note: Reads<OpenNoteState>;
};

export function linkRepairOperations(
	ctx: LinkRepairContext,
	editor: { internal: Pick<EditorBufferOperations['internal'], 'guardedWrite'> },
	open: Pick<OpenFileOperations, 'reloadCurrentFile'>
) {
	async function readAll(
		ids: string[]
	): Promise<{ contents: Map<string, string>; unchecked: Set<string> }> {
		const contents = new Map<string, string>();
		const unchecked = new Set<string>();
		let next = 0;
		const worker = async () => {
			while (next < ids.length) {
				const id = ids[next++] as string;
				const read = await auxiliary('link-repair disk fallback read', () =>
					ctx.backend.readFile(id)
				);
				if (read?.stable) contents.set(id, read.content);
				else unchecked.add(id);
			}
		};
		await Promise.all(Array.from({ length: Math.min(READERS, ids.length) }, worker));
		return { contents, unchecked };
	}

	async function run(
		moves: Move[],
		before: LocalFile[],
		operation: 'rename' | 'move'
	): Promise<void> {
		const s = ctx.note.current;
		const records = ctx.records.current;
		const after = records.files;
		const excluded = (f: LocalFile) =>
			f.folderId !== null &&
			isExcludedPath(f.relativePath, records.excludedPathsByFolder[f.folderId] ?? []);
		const sources = after.filter(
			(f) => f.folderId !== null && isMarkdown(f.name) && f.status !== 'missing' && !excluded(f)
		);
		sizeExtractionCache(sources.length);
		const openId = s.currentFileId;
		const openDirty = openId !== null && s.hasUnsavedChanges;
		const linked = new Set(await ctx.backend.localSearchLinks(sources.map((f) => f.id)));
		const toRead = sources
			.filter((f) => linked.has(f.id) && !(openDirty && f.id === openId))
			.map((f) => f.id);
		const { contents, unchecked } = await readAll(toRead);
		if (openDirty && openId) contents.set(openId, ctx.note.current.currentContent);
		const plan = await computeLinkRepairs(moves, before, after, (id) => contents.get(id) ?? null);

		const failedBy = new Map<string, number>();
		const addFailures = (fileId: string, n: number) =>
			failedBy.set(fileId, (failedBy.get(fileId) ?? 0) + n);
		for (const f of plan.failures) addFailures(f.sourceFileId, 1);
		// Each note has its own write queue: notes are written a few at a time, and the tree takes
		// their new times in one update rather than one per note.
		const written = new Map<string, number>();
		const repairOne = async (change: (typeof plan.changes)[number]) => {
			const isOpenDirty = openDirty && change.fileId === openId;
			if (isOpenDirty || change.baseContent.includes('\uFFFD')) {
				addFailures(change.fileId, change.rewriteCount);
				return;
			}
			const result = await editor.internal.guardedWrite(
				change.fileId,
				change.newContent,
				'link-repair',
				change.baseContent,
				true
			);
			if (!result.success) {
				addFailures(change.fileId, change.rewriteCount);
				return;
			}
			if (ctx.note.current.currentFileId !== change.fileId) {
				written.set(change.fileId, result.lastModified);
				return;
			}
			ctx.records.patchFile(change.fileId, {
				lastModified: result.lastModified,
				contentModifiedAt: result.lastModified
			});
			await open.reloadCurrentFile({ announce: false });
			if (ctx.note.current.currentContent !== change.newContent)
				addFailures(change.fileId, change.rewriteCount);
		};
		let next = 0;
		const writer = async () => {
			while (next < plan.changes.length)
				await repairOne(plan.changes[next++] as (typeof plan.changes)[number]);
		};
		await Promise.all(Array.from({ length: Math.min(WRITERS, plan.changes.length) }, writer));
		if (written.size) {
			ctx.records.patchFiles(
				new Map(
					[...written].map(([id, mtime]) => [id, { lastModified: mtime, contentModifiedAt: mtime }])
				)
			);
		}
		const nameOf = (id: string) =>
			ctx.records.file(id)?.name ?? before.find((f) => f.id === id)?.name ?? id;
		const retargetedNotes = [...new Set(plan.retargeted.map((r) => r.sourceFileId))];
		const messages = repairMessages(
			operation,
			{
				count: [...failedBy.values()].reduce((a, b) => a + b, 0),
				notes: [...failedBy.keys()].map(nameOf)
			},
			{ count: plan.retargeted.length, notes: retargetedNotes.map(nameOf) },
			unchecked.size
		);
		if (messages.length) ctx.notices.show(messages.join('; '), 'error');
	}

	async function runLinkRepair(
		moves: Move[],
		before: LocalFile[],
		operation: 'rename' | 'move'
	): Promise<void> {
		try {
			await run(moves, before, operation);
		} catch (error) {
			console.error('[LocalFilesStore] runLinkRepair failed:', error);
			ctx.notices.show(
				`Links could not be checked after the ${operation} — the ${operation} itself still succeeded`,
				'error'
			);
		} finally {
			clearExtractionCache();
		}
	}

	return { runLinkRepair };
}

export type LinkRepairOperations = ReturnType<typeof linkRepairOperations>;
