import { describe, expect, it } from 'vitest';
import { RECENT_VIEWS_LIMIT, withView, type RecentView } from './recentViews';

const view = (id: string, viewedAt = 1): RecentView => ({ id, folderId: 'f', title: id, viewedAt });

describe('recent views', () => {
	it('moves a viewed note to the front and keeps at most 50', () => {
		const list = Array.from({ length: RECENT_VIEWS_LIMIT }, (_, i) => view(`n${i}`));
		const next = withView(list, view('n7', 99));
		expect(next).toHaveLength(RECENT_VIEWS_LIMIT);
		expect(next[0]).toEqual(view('n7', 99));
		expect(next.filter((v) => v.id === 'n7')).toHaveLength(1);
		expect(withView(list, view('new'))).toHaveLength(RECENT_VIEWS_LIMIT);
		expect(withView(list, view('new')).at(-1)?.id).toBe('n48');
	});
});
