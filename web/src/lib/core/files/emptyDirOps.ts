/**
 * Known empty directories of a tracked folder as a list changed by ops, and the rules that merge
 * an asynchronous scan's answer into it without undoing ops made while the scan ran.
 */

export type EmptyDirOp =
	| { kind: 'touch'; path: string }
	| { kind: 'add'; path: string }
	| { kind: 'remove'; path: string }
	| { kind: 'under'; path: string }
	| { kind: 'clear' }
	| { kind: 'rename'; path: string; to: string };

/** Ops applied to a folder while one of its scans ran. */
export interface EmptyDirScanLog {
	epoch: number;
	ops: EmptyDirOp[];
}

export function isAtOrBelow(path: string, dir: string): boolean {
	return path === dir || path.startsWith(`${dir}/`);
}

/** The list after an op; the same array when the op changes nothing. */
export function applyEmptyDirOp(list: readonly string[], op: EmptyDirOp): readonly string[] {
	switch (op.kind) {
		case 'touch':
			return list;
		case 'add':
			return list.includes(op.path) ? list : [...list, op.path];
		case 'remove':
			return list.includes(op.path) ? list.filter((p) => p !== op.path) : list;
		case 'under': {
			const kept = list.filter((p) => !isAtOrBelow(p, op.path));
			return kept.length === list.length ? list : kept;
		}
		case 'clear':
			return list.length === 0 ? list : [];
		case 'rename': {
			if (!list.some((p) => isAtOrBelow(p, op.path))) return list;
			const renamed = list.map((p) =>
				isAtOrBelow(p, op.path) ? op.to + p.slice(op.path.length) : p
			);
			return [...new Set(renamed)];
		}
	}
}

function related(path: string, other: string): boolean {
	return isAtOrBelow(path, other) || isAtOrBelow(other, path);
}

/** Whether an op recorded in the log touched the path (itself, an ancestor or a descendant). */
export function touchedDuringScan(path: string, log: EmptyDirScanLog): boolean {
	return log.ops.some((op) => {
		if (op.kind === 'clear') return true;
		if (related(path, op.path)) return true;
		return op.kind === 'rename' && related(path, op.to);
	});
}

export interface EmptyDirScanResult {
	dirs: readonly string[];
	/** The scan covered the whole folder: its list replaces the old one. */
	replace: boolean;
	log?: EmptyDirScanLog | null;
	/** Refuses excluded directories (and git-ignored ones while those are hidden). */
	accept?: (path: string) => boolean;
	/** A partial scan's changes; only these are applied. */
	diff?: { added: readonly string[]; removed: readonly string[] };
}

export function mergeEmptyDirScan(old: readonly string[], scan: EmptyDirScanResult): string[] {
	const log = scan.log ?? null;
	const touched = (p: string) => log !== null && touchedDuringScan(p, log);
	let next: string[];
	if (scan.diff) {
		const removed = new Set(scan.diff.removed.filter((p) => !touched(p)));
		next = old.filter((p) => !removed.has(p));
		for (const p of scan.diff.added) if (!touched(p) && !next.includes(p)) next.push(p);
	} else {
		const base = scan.replace ? [...new Set(scan.dirs)] : [...new Set([...old, ...scan.dirs])];
		if (log && log.ops.length > 0) {
			const before = new Set(old);
			next = base.filter((p) => !touched(p));
			for (const p of old) if (touched(p) && before.has(p) && !next.includes(p)) next.push(p);
		} else next = base;
	}
	return next.filter((p) => p !== '' && (scan.accept?.(p) ?? true));
}
