// GET /api/search: every term must appear in a note's title, description or text (or, failing
// that, a word there one or two typos away, and the row says it is approximate); titles weigh
// most. Leading "@shared", "@html" and "@yaml" narrow the notes; alone they list the notes that
// pass, newest first. Versions are searched too when asked. `limit` and `offset` page the rows.
import { fail, ok } from '../http/answer.js';
import { spaceFor, visibleIn } from './access.js';

export const MAX_SEARCH_TERMS = 16;
const DEFAULT_LIMIT = 50;
const MAX_LIMIT = 100;
const SNIPPET_RADIUS = 60;

const FILTER_PREFIXES = { '@shared': 'shared', '@html': 'html', '@yaml': 'yaml' };

/** The leading filter prefixes (each a whole word, any case) and the query left after them. */
export function parseFilters(text) {
	let rest = String(text ?? '').trim();
	const filters = [];
	for (;;) {
		const match = /^(@\w+)(?:\s+|$)/.exec(rest);
		const id = match && FILTER_PREFIXES[match[1].toLowerCase()];
		if (!id) break;
		if (!filters.includes(id)) filters.push(id);
		rest = rest.slice(match[0].length).trimStart();
	}
	return { filters, query: rest.trim() };
}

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

/** Typos a term may carry and still match a word: none below four letters, two from eight. */
function typoAllowance(term) {
	return term.length >= 8 ? 2 : term.length >= 4 ? 1 : 0;
}

/** Edit distance of two words, giving up once it exceeds `limit`. */
function withinEdits(a, b, limit) {
	if (Math.abs(a.length - b.length) > limit) return false;
	let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
	for (let i = 1; i <= a.length; i++) {
		const current = [i];
		let best = i;
		for (let j = 1; j <= b.length; j++) {
			const cost = a[i - 1] === b[j - 1] ? 0 : 1;
			current[j] = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost);
			best = Math.min(best, current[j]);
		}
		if (best > limit) return false;
		previous = current;
	}
	return previous[b.length] <= limit;
}

function kindOf(note) {
	const metadata = typeof note.metadata === 'string' ? JSON.parse(note.metadata) : note.metadata;
	const meta = metadata ?? {};
	if (meta.content_type === 'html_dashboard') return 'html';
	if (meta.is_collection === true || Array.isArray(meta.vault_data)) return 'yaml';
	return 'md';
}

function readPage(query) {
	const limit = Number.parseInt(query.get('limit') ?? '', 10);
	const offset = Number.parseInt(query.get('offset') ?? '', 10);
	return {
		limit: Number.isFinite(limit) && limit > 0 ? Math.min(limit, MAX_LIMIT) : DEFAULT_LIMIT,
		offset: Number.isFinite(offset) && offset > 0 ? offset : 0
	};
}

export function registerSearchRoutes(router, svc) {
	router.add(
		'GET',
		'/api/search',
		(ctx) => {
			const { filters, query } = parseFilters(ctx.query.get('q'));
			const terms = searchTerms(query);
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
			if (terms.length === 0 && filters.length === 0) return ok([]);
			const withVersions = ctx.query.get('include_versions') === 'true';
			const bySpace = new Map(spaces.map((space) => [space.id, space]));
			const visible = new Map(
				spaces.map((space) => [space.id, visibleIn(svc, ctx.user.id, space.id)])
			);
			const passes = (note, shared) =>
				filters.every((filter) => (filter === 'shared' ? shared : kindOf(note) === filter));
			const results = [];
			for (const note of svc.notes.ofSpaces([...bySpace.keys()])) {
				const folder = svc.folders.byId(note.folder_id);
				if (folder.deleted_at || !visible.get(note.space_id)(folder.id)) continue;
				const shared = svc.shares.isShared(note.id);
				if (!passes(note, shared)) continue;
				const base = { note, folder, space: bySpace.get(note.space_id), shared };
				if (terms.length === 0) {
					results.push(row(svc, base, note, { rank: 1, matchType: 'filter' }, null));
					continue;
				}
				const hit = score(terms, note);
				if (hit) results.push(row(svc, base, note, hit, null));
				if (!withVersions) continue;
				for (const version of svc.versions.list(note.id)) {
					const versionHit = score(terms, version);
					if (versionHit) results.push(row(svc, base, version, versionHit, version));
				}
			}
			results.sort((a, b) => b.rank - a.rank || b.updated_at.localeCompare(a.updated_at));
			const page = readPage(ctx.query);
			return ok(results.slice(page.offset, page.offset + page.limit));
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
	let words = null;
	let rank = 0;
	let approximate = false;
	let inTitle = true;
	let firstTerm;
	for (const term of terms) {
		const weights = [3, 2, 1].filter((weight, index) => fields[index].includes(term));
		if (weights.length > 0) {
			rank += weights.reduce((sum, weight) => sum + weight, 0);
			if (!fields[0].includes(term)) inTitle = false;
			if (!firstTerm && fields[2].includes(term)) firstTerm = term;
			continue;
		}
		const allowance = typoAllowance(term);
		if (allowance === 0) return null;
		words ??= fields.map((field) => [...new Set(field.split(/[^\p{L}\p{N}]+/u).filter(Boolean))]);
		const near = words.map((list) => list.find((word) => withinEdits(term, word, allowance)));
		if (!near.some(Boolean)) return null;
		approximate = true;
		// A typo match counts half of an exact one.
		rank += [3, 2, 1].reduce((sum, weight, index) => sum + (near[index] ? weight / 2 : 0), 0);
		if (!near[0]) inTitle = false;
		if (!firstTerm && near[2]) firstTerm = near[2];
	}
	return { rank, matchType: inTitle ? 'title' : 'content', firstTerm, approximate };
}

function row(svc, { note, folder, space, shared }, entry, hit, version) {
	const kind = kindOf(note);
	const org = space.organization_id ? svc.organizations.byId(space.organization_id) : null;
	return {
		id: note.id,
		prompt_id: note.id,
		title: entry.title,
		description: entry.description,
		space_id: note.space_id,
		folder_id: note.folder_id,
		snippet: hit.matchType === 'filter' ? note.description : snippet(entry.content, hit.firstTerm),
		rank: hit.rank,
		match_type: hit.matchType,
		is_approximate: !!hit.approximate,
		folder_name: folder.name,
		space_name: space.name,
		org_name: org?.name ?? null,
		updated_at: note.updated_at,
		is_version: !!version,
		version_id: version?.id ?? null,
		version_number: version?.version_number ?? null,
		version_date: version?.created_at ?? '',
		is_shared: shared,
		is_published: !!note.is_published,
		is_html: kind === 'html',
		is_collection: kind === 'yaml'
	};
}

function snippet(content, term) {
	if (!term) return content.slice(0, SNIPPET_RADIUS * 2);
	const at = content.toLowerCase().indexOf(term);
	if (at < 0) return content.slice(0, SNIPPET_RADIUS * 2);
	const from = Math.max(0, at - SNIPPET_RADIUS);
	return `${from > 0 ? '…' : ''}${content.slice(from, at + term.length + SNIPPET_RADIUS)}${at + term.length + SNIPPET_RADIUS < content.length ? '…' : ''}`;
}
