// GET /api/search: every term must appear in a note's title, description or text; titles
// weigh most. Versions are searched too when asked.
import { fail, ok } from '../http/answer.js';
import { spaceFor, visibleIn } from './access.js';

export const MAX_SEARCH_TERMS = 16;
const RESULT_LIMIT = 50;
const SNIPPET_RADIUS = 60;

export function searchTerms(text) {
	return [
		...new Set(
			String(text ?? '')
				.toLowerCase()
				.split(/\s+/)
				.filter(Boolean)
		)
	];
}

export function registerSearchRoutes(router, svc) {
	router.add(
		'GET',
		'/api/search',
		(ctx) => {
			const terms = searchTerms(ctx.query.get('q'));
			if (terms.length > MAX_SEARCH_TERMS) {
				return fail(
					400,
					'too_many_search_terms',
					`Use at most ${MAX_SEARCH_TERMS} distinct search terms.`,
					{ max_terms: MAX_SEARCH_TERMS }
				);
			}
			let spaces = svc.spaces.listFor(ctx.user.id);
			const spaceId = ctx.query.get('space_id');
			if (spaceId) {
				const found = spaceFor(svc, ctx.user.id, spaceId);
				if (found.answer) return found.answer;
				spaces = spaces.filter((space) => space.id === spaceId);
			}
			if (ctx.query.get('team_only') === 'true')
				spaces = spaces.filter((space) => space.type === 'shared' && space.organization_id);
			if (terms.length === 0) return ok([]);
			const bySpace = new Map(spaces.map((space) => [space.id, space]));
			const visible = new Map(
				spaces.map((space) => [space.id, visibleIn(svc, ctx.user.id, space.id)])
			);
			const results = [];
			for (const note of svc.notes.ofSpaces([...bySpace.keys()])) {
				const folder = svc.folders.byId(note.folder_id);
				if (folder.deleted_at || !visible.get(note.space_id)(folder.id)) continue;
				const base = { note, folder, space: bySpace.get(note.space_id) };
				const hit = score(terms, note);
				if (hit) results.push(row(svc, base, note, hit, null));
				if (ctx.query.get('include_versions') === 'true') {
					for (const version of svc.versions.list(note.id)) {
						const versionHit = score(terms, version);
						if (versionHit) results.push(row(svc, base, version, versionHit, version));
					}
				}
			}
			results.sort((a, b) => b.rank - a.rank || b.updated_at.localeCompare(a.updated_at));
			return ok(results.slice(0, RESULT_LIMIT));
		},
		// The page names its tab and surface in X-Client-ID; a newer search of the same one
		// answers and the older, still waiting, is told it was superseded.
		{ auth: 'user', supersede: true }
	);
}

function score(terms, entry) {
	const fields = [entry.title, entry.description, entry.content].map((text) =>
		(text ?? '').toLowerCase()
	);
	let rank = 0;
	for (const term of terms) {
		const weights = [3, 2, 1].filter((weight, index) => fields[index].includes(term));
		if (weights.length === 0) return null;
		rank += weights.reduce((sum, weight) => sum + weight, 0);
	}
	const inTitle = terms.every((term) => fields[0].includes(term));
	return {
		rank,
		matchType: inTitle ? 'title' : 'content',
		firstTerm: terms.find((term) => fields[2].includes(term))
	};
}

function row(svc, { note, folder, space }, entry, hit, version) {
	return {
		id: note.id,
		title: entry.title,
		description: entry.description,
		space_id: note.space_id,
		folder_id: note.folder_id,
		snippet: snippet(entry.content, hit.firstTerm),
		rank: hit.rank,
		match_type: hit.matchType,
		folder_name: folder.name,
		space_name: space.name,
		updated_at: note.updated_at,
		is_version: !!version,
		version_id: version?.id ?? null,
		version_date: version?.created_at ?? '',
		is_shared: svc.shares.isShared(note.id),
		is_published: !!note.is_published
	};
}

function snippet(content, term) {
	if (!term) return content.slice(0, SNIPPET_RADIUS * 2);
	const at = content.toLowerCase().indexOf(term);
	const from = Math.max(0, at - SNIPPET_RADIUS);
	return `${from > 0 ? '…' : ''}${content.slice(from, at + term.length + SNIPPET_RADIUS)}${at + term.length + SNIPPET_RADIUS < content.length ? '…' : ''}`;
}
