// GET /api/folders/{id}/export: the folder, the folders below it and their notes as a ZIP of
// markdown files, with every version in a manifest beside them. Inside an organisation only its
// admins export, as the page offers it only to them.
import { bytes, fail } from '../http/answer.js';
import { publicVersion } from '../data/versions.js';
import { zip } from '../http/zip.js';
import { folderFor, folderView, noteView } from './access.js';

/** A file or folder name that every unzip tool accepts and that stays inside the archive. */
export function safeName(text, fallback) {
	const cleaned = String(text ?? '')
		.replace(/[\u0000-\u001f<>:"/\\|?*]/g, '_')
		.replace(/^[.\s]+|[.\s]+$/g, '')
		.slice(0, 120);
	return cleaned || fallback;
}

function uniqueIn(taken, name, extension = '') {
	let candidate = `${name}${extension}`;
	for (let n = 2; taken.has(candidate.toLowerCase()); n++) candidate = `${name} (${n})${extension}`;
	taken.add(candidate.toLowerCase());
	return candidate;
}

export function registerFolderExportRoutes(router, svc) {
	router.add(
		'GET',
		'/api/folders/:folderId/export',
		(ctx) => {
			const found = folderFor(svc, ctx.user.id, ctx.params.folderId);
			if (found.answer) return found.answer;
			if (found.folder.deleted_at) return fail(404, 'folder_deleted', 'Folder was deleted');
			if (
				svc.folderAccess.orgOfSpace(found.folder.space_id) &&
				!svc.folderAccess.isOrgAdmin(found.folder.space_id, ctx.user.id)
			)
				return fail(403, 'forbidden', 'Only admins of the organization can export its folders');

			const entries = [];
			const folders = [];
			const notes = [];
			const walk = (folder, prefix) => {
				folders.push(folderView(svc, ctx.user.id, folder));
				const taken = new Set();
				for (const note of svc.notes.ofFolder(folder.id)) {
					const file = `${prefix}${uniqueIn(taken, safeName(note.title, 'Untitled'), '.md')}`;
					entries.push({ name: file, data: note.content });
					notes.push({ ...noteView(svc, note, found.space), export_path: file });
				}
				for (const child of svc.folders.ofSpace(folder.space_id)) {
					if (child.parent_id !== folder.id || child.deleted_at) continue;
					walk(child, `${prefix}${uniqueIn(taken, safeName(child.name, 'Folder'))}/`);
				}
			};
			const root = safeName(found.folder.name, 'Folder');
			walk(found.folder, `${root}/`);
			const versions = svc.versions.ofNotes(notes.map((note) => note.id)).map(publicVersion);
			entries.push({
				name: `${root}/tevra-export.json`,
				data: JSON.stringify(
					{ exported_at: new Date(svc.clock()).toISOString(), folders, prompts: notes, versions },
					null,
					2
				)
			});
			const fileName = `${root.replace(/[^A-Za-z0-9 _().-]/g, '_')}.zip`;
			return bytes(200, zip(entries), 'application/zip', {
				'Content-Disposition': `attachment; filename="${fileName}"`,
				'X-Export-Stats': `prompts=${notes.length};versions=${versions.length}`
			});
		},
		{ auth: 'user' }
	);
}
