import type { ParamMatcher } from '@sveltejs/kit';
import { isGuideSlug } from '$lib/app/guides';

export const match: ParamMatcher = (param) => isGuideSlug(param);
