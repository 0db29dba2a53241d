/**
 * The git history and diff commands as the version views use them. Each diff is parsed into a
 * `TextDiff`; the command and the parse are timed on the given diff trace (by default the
 * current one; null for reads that are not shown as a diff). A rejected command rejects with
 * the native `CommandError` unchanged.
 */
import {
	currentDiffTrace,
	setDiffTraceBytes,
	timeDiffTracePhase,
	type DiffTrace
} from '$lib/core/perf';
import type { TextDiff } from '$lib/core/diff/textDiff';
import { parseUnifiedDiff } from '$lib/core/diff/unifiedDiff';
import * as native from '$lib/platform/bridge/commands.generated';

export interface GitLogEntry {
	/** The full commit id. */
	sha: string;
	/** Strict ISO 8601. */
	date: string;
	subject: string;
	/** The file's repository-relative path at that commit. */
	path: string;
}

export interface GitCommitDiff extends TextDiff {
	/** The file's bytes are the same git object as in its previous history entry. */
	sameBytesAsPrevious: boolean;
	/** That previous entry's commit, when sameBytesAsPrevious. */
	previousSha: string | null;
}

interface FileDiffAnswer {
	diff?: unknown;
	empty_blob?: unknown;
	same_bytes_as_previous?: unknown;
	previous_sha?: unknown;
}

type Trace = DiffTrace | null | undefined;

async function fetchDiff(
	call: () => Promise<unknown>,
	trace: Trace
): Promise<{ answer: FileDiffAnswer; diff: TextDiff }> {
	// The answer is read defensively: a field of the wrong type counts as missing.
	const answer = ((await timeDiffTracePhase(trace ?? null, 'ipc', call)) ?? {}) as FileDiffAnswer;
	const text = typeof answer.diff === 'string' ? answer.diff : '';
	const emptyBlob = typeof answer.empty_blob === 'string' ? answer.empty_blob : null;
	const diff = timeDiffTracePhase(trace ?? null, 'parse', () => parseUnifiedDiff(text, emptyBlob));
	setDiffTraceBytes(trace ?? null, { diffBytes: text.length, segments: diff.segments.length });
	return { answer, diff };
}

/** The commits that changed the file, newest first, under the name it had in each. */
export async function gitFileLog(
	repoRoot: string,
	relPath: string,
	roots: string[]
): Promise<GitLogEntry[]> {
	const answer: unknown = await native.gitFileLog({ repoRoot, relPath, roots });
	if (!Array.isArray(answer)) return [];
	// short_sha and author are not shown anywhere.
	return answer.map(({ sha, date, subject, path }: Record<string, unknown>) => ({
		sha: String(sha),
		date: String(date),
		subject: String(subject ?? ''),
		path: String(path)
	}));
}

/** What one commit did to the file: the commit against the file's previous version. */
export async function gitCommitDiff(
	repoRoot: string,
	relPath: string,
	sha: string,
	roots: string[],
	trace: Trace = currentDiffTrace()
): Promise<GitCommitDiff> {
	const { answer, diff } = await fetchDiff(
		() => native.gitCommitDiff({ repoRoot, relPath, sha, roots }),
		trace
	);
	return {
		...diff,
		sameBytesAsPrevious: answer.same_bytes_as_previous === true,
		previousSha: typeof answer.previous_sha === 'string' ? answer.previous_sha : null
	};
}

/** The working copy against HEAD. */
export async function gitWorkingDiff(
	repoRoot: string,
	relPath: string,
	roots: string[],
	trace: Trace = currentDiffTrace()
): Promise<TextDiff> {
	return (await fetchDiff(() => native.gitWorkingDiff({ repoRoot, relPath, roots }), trace)).diff;
}

/** The file at one commit against the file at another, each under its own path. */
export async function gitRangeDiff(
	repoRoot: string,
	olderPath: string,
	olderSha: string,
	newerPath: string,
	newerSha: string,
	roots: string[],
	trace: Trace = currentDiffTrace()
): Promise<TextDiff> {
	const args = { repoRoot, olderPath, olderSha, newerPath, newerSha, roots };
	return (await fetchDiff(() => native.gitRangeDiff(args), trace)).diff;
}

/** The working copy against the file as it was in an older commit, maybe under an older name. */
export async function gitWorkingDiffAgainst(
	repoRoot: string,
	olderPath: string,
	olderSha: string,
	relPath: string,
	roots: string[],
	trace: Trace = currentDiffTrace()
): Promise<TextDiff> {
	const args = { repoRoot, olderPath, olderSha, relPath, roots };
	return (await fetchDiff(() => native.gitWorkingDiffAgainst(args), trace)).diff;
}
