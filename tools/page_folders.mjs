#!/usr/bin/env node
// Prints which folders of the page (web/src/lib/<layer>/<unit>, app and routes) import which, and
// fails when two of them reach each other. The lint rule keeps every import inside the layers;
// this keeps the folders of one layer in an order too.
//
// Usage: node tools/page_folders.mjs [--list]
// Exit status 1 on a cycle, with the cycle and the imports that make it.
import fs from 'node:fs';
import path from 'node:path';
import { LIB, SRC, resolveImport, unitOf } from '../web/eslint/layers.js';

// Static and dynamic imports and re-exports; type-only imports count too, since they still tie
// one folder's meaning to another's.
const IMPORT =
	/(?:^|[^\w$.])(?:import|export)\s[^'"`;]*?\sfrom\s*['"]([^'"]+)['"]|(?:^|[^\w$.])import\s*\(\s*['"]([^'"]+)['"]\s*\)|(?:^|[^\w$.])import\s+['"]([^'"]+)['"]/gm;

function sourceFiles(dir) {
	const out = [];
	for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
		const full = path.join(dir, entry.name);
		if (entry.isDirectory()) out.push(...sourceFiles(full));
		else if (/\.(ts|js|svelte)$/.test(entry.name) && !/\.test\.ts$/.test(entry.name)) out.push(full);
	}
	return out;
}

/** unit -> unit -> files of the first unit that import the second. */
export function folderEdges() {
	const edges = new Map();
	for (const file of sourceFiles(SRC)) {
		const from = unitOf(file);
		if (!edges.has(from)) edges.set(from, new Map());
		const text = fs.readFileSync(file, 'utf8');
		for (const match of text.matchAll(IMPORT)) {
			const target = resolveImport(file, match[1] ?? match[2] ?? match[3]);
			if (target === null) continue;
			const to = unitOf(target);
			if (to === null || to === from) continue;
			const importers = edges.get(from).get(to) ?? new Set();
			importers.add(path.relative(LIB, file));
			edges.get(from).set(to, importers);
		}
	}
	return edges;
}

/** A list of units that closes on itself, or null (depth-first search). */
export function findCycle(edges) {
	const state = new Map();
	const trail = [];
	function visit(unit) {
		state.set(unit, 'open');
		trail.push(unit);
		for (const target of [...(edges.get(unit)?.keys() ?? [])].sort()) {
			if (state.get(target) === 'open') return [...trail.slice(trail.indexOf(target)), target];
			if (!state.has(target)) {
				const found = visit(target);
				if (found) return found;
			}
		}
		trail.pop();
		state.set(unit, 'done');
		return null;
	}
	for (const unit of [...edges.keys()].sort()) {
		if (state.has(unit)) continue;
		const found = visit(unit);
		if (found) return found;
	}
	return null;
}

function main() {
	const edges = folderEdges();
	if (process.argv.includes('--list')) {
		for (const unit of [...edges.keys()].sort()) {
			const targets = [...edges.get(unit).keys()].sort();
			console.log(`${unit} -> ${targets.join(', ') || '(nothing)'}`);
		}
	}
	const cycle = findCycle(edges);
	if (!cycle) return 0;
	console.error(`import cycle between page folders: ${cycle.join(' -> ')}`);
	for (let i = 0; i + 1 < cycle.length; i += 1) {
		const files = [...edges.get(cycle[i]).get(cycle[i + 1])].sort();
		console.error(`  ${cycle[i]} -> ${cycle[i + 1]}: ${files.join(', ')}`);
	}
	return 1;
}

process.exitCode = main();
