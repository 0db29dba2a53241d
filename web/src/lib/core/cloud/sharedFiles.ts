/**
 * The files with a live share mirror, for "@shared". The cloud side fills it; until it exists
 * the set stays empty and "@shared" simply matches nothing.
 */
import { writable } from 'svelte/store';

export const sharedFileIds = writable<ReadonlySet<string>>(new Set());
