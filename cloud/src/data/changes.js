// The change log: one row per change of a folder or note, deletions kept as tombstones, so a
// device that was away can ask for everything since its last download.
import { isoAt } from './time.js';

export function createChanges({ db, clock }) {
	const insert = db.prepare(
		'INSERT INTO changes (space_id, entity, entity_id, op, at) VALUES (?, ?, ?, ?, ?)'
	);

	function record(spaceId, entity, entityId, op) {
		insert.run(spaceId, entity, entityId, op, isoAt(clock()));
	}

	/**
	 * Every entity of the given spaces that changed at or after `since`, and whether it was made
	 * within that time. Whether it now counts as changed or gone is read from its current row.
	 */
	function since(spaceIds, sinceIso) {
		if (spaceIds.length === 0) return [];
		const marks = spaceIds.map(() => '?').join(', ');
		return db
			.prepare(
				`SELECT entity, entity_id, MAX(op = 'created') AS created_within FROM changes
				 WHERE space_id IN (${marks}) AND at >= ? GROUP BY entity, entity_id ORDER BY MIN(seq)`
			)
			.all(...spaceIds, sinceIso);
	}

	return { record, since };
}
