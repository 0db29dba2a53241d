/**
 * Downloads of a folder's (or the whole account's) archive. The saved name comes from the
 * answer's Content-Disposition, read as a header is written (a quoted value, or an encoded
 * filename*), and is reduced to a plain file name: a name the server sends never becomes a path.
 */

export function fileNameFromDisposition(header: string | null, fallback: string): string {
	if (!header) return fallback;
	const extended = /filename\*\s*=\s*([^;]+)/i.exec(header);
	let name: string | null = null;
	if (extended) {
		const value = extended[1]!.trim().replace(/^"(.*)"$/, '$1');
		const encoded = /^[^']*'[^']*'(.*)$/.exec(value)?.[1] ?? value;
		try {
			name = decodeURIComponent(encoded);
		} catch {
			name = null;
		}
	}
	if (!name) {
		const plain = /(?:^|;)\s*filename\s*=\s*("(?:[^"\\]|\\.)*"|[^;]*)/i.exec(header);
		if (plain) {
			const raw = plain[1]!.trim();
			name = raw.startsWith('"') ? raw.slice(1, -1).replace(/\\(.)/g, '$1') : raw;
		}
	}
	return safeFileName(name) ?? fallback;
}

/** The last segment of a name, without control characters; null when nothing usable is left. */
export function safeFileName(name: string | null | undefined): string | null {
	if (!name) return null;
	const last = [...name.split(/[\\/]/).pop()!]
		.filter((ch) => ch.charCodeAt(0) > 0x1f && ch.charCodeAt(0) !== 0x7f)
		.join('')
		.trim();
	if (!last || last === '.' || last === '..') return null;
	return last;
}

/** "prompts=3; versions=7" → {prompts: 3, versions: 7}; anything else is left out. */
export function parseExportStats(header: string | null): Record<string, number> {
	const stats: Record<string, number> = {};
	for (const pair of (header ?? '').split(';')) {
		const match = /^\s*([A-Za-z_]+)\s*=\s*(\d+)\s*$/.exec(pair);
		if (match) stats[match[1]!] = Number(match[2]);
	}
	return stats;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function folderExportMessage(stats: Record<string, number>): string {
	return `Exported ${plural(stats.prompts ?? 0, 'note')} (${plural(stats.versions ?? 0, 'version')})`;
}

export interface ExportDeps {
	baseUrl(): string | null;
	token(): string | null;
	fetch: typeof fetch;
	save(blob: Blob, fileName: string): void;
}

export type ExportResult = { ok: true; message: string } | { ok: false; error: string };

let running = false;

/** One export at a time across the page; a second request while one runs answers null. */
export async function exportFolder(
	folderId: string,
	deps: ExportDeps
): Promise<ExportResult | null> {
	if (running) return null;
	running = true;
	try {
		const token = deps.token();
		if (!token) return { ok: false, error: 'No authentication token available' };
		const response = await deps.fetch(
			`${deps.baseUrl() ?? ''}/api/folders/${encodeURIComponent(folderId)}/export`,
			{ headers: { Authorization: `Bearer ${token}` } }
		);
		if (!response.ok) {
			const text = await response.text().catch(() => '');
			let message = text;
			try {
				const parsed = JSON.parse(text) as { message?: string; error?: string };
				message = parsed.message || parsed.error || text;
			} catch {
				// a plain text answer is its own message
			}
			return { ok: false, error: message || `Export failed with status ${response.status}` };
		}
		const blob = await response.blob();
		const name = fileNameFromDisposition(
			response.headers.get('Content-Disposition'),
			'folder-export.zip'
		);
		deps.save(blob, name);
		return {
			ok: true,
			message: folderExportMessage(parseExportStats(response.headers.get('X-Export-Stats')))
		};
	} catch (error) {
		return {
			ok: false,
			error: (error instanceof Error && error.message) || 'Failed to export folder'
		};
	} finally {
		running = false;
	}
}

/** Saves through a temporary object URL, as a browser download. */
export function saveBlob(blob: Blob, fileName: string): void {
	const url = URL.createObjectURL(blob);
	const link = document.createElement('a');
	link.href = url;
	link.download = fileName;
	document.body.append(link);
	link.click();
	link.remove();
	setTimeout(() => URL.revokeObjectURL(url), 1000);
}
